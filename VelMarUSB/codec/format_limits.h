#pragma once
// What the output syntaxes can carry, checked before the chip is started:
// H.263 baseline names four picture sizes and has no B pictures; H.261
// names QCIF and CIF only.
namespace dvr::usb {

// The H.263 source format of a picture size (1 sub-QCIF, 2 QCIF, 3 CIF,
// 4 4CIF), 0 when baseline H.263 has none.
int H263SourceFormat(int widthMb, int heightMb);
// Whether format code `code` can write pictures of this size with this GOP
// structure (1 I only, 2 I and P, 3 with B pictures).
bool OutputAccepts(int code, int width, int height, int gopStructure);

}  // namespace dvr::usb
