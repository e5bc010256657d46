/*
 * Sorts the PCI boards into two branches by their extra abilities and gives each board family its
 * own final class below one of them. The final classes add nothing but a public constructor, so
 * boards of one branch differ solely in the type data they are built with.
 */
#pragma once
// The five PCI board families. The TORVA families have a TV output; ZAR8n16 and
// KEV8n16 (which also serves KEV4 and KEV4A) have live video and on-screen text.
#include "board/pci_director.h"

namespace dvr::board {

// The constructor taken over from the base stays protected, so this class serves only as a parent.
class CDirectorTorva : public CDirectorPci {
 public:
  int TVOUT(uint32_t camera) override;

 protected:
  using CDirectorPci::CDirectorPci;
};

// The constructor is written out to make it public, which an inherited one would not be.
class CDirectorTorva200 final : public CDirectorTorva {
 public:
  CDirectorTorva200(const BoardTypeInfo& type, CaptureLibrary& library, DioPort& dio)
      : CDirectorTorva(type, library, dio) {}
};

class CDirectorTorva100 final : public CDirectorTorva {
 public:
  CDirectorTorva100(const BoardTypeInfo& type, CaptureLibrary& library, DioPort& dio)
      : CDirectorTorva(type, library, dio) {}
};

class CDirectorTorva50 final : public CDirectorTorva {
 public:
  CDirectorTorva50(const BoardTypeInfo& type, CaptureLibrary& library, DioPort& dio)
      : CDirectorTorva(type, library, dio) {}
};

// Also just a parent: a new board with live video and text derives from it and needs only a
// constructor.
class CDirectorOsd : public CDirectorPci {
 public:
  uint32_t LiveVideoShape(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  uint32_t LiveVideoTransferON(uint32_t a, uint32_t b, uint32_t c) override;
  void LiveVideoTransferOFF() override;
  int OSDRAM_WRITEA(uint32_t mode) override;
  int OSDRAM_WRITEB(uint32_t chip, uint32_t line, const char* text) override;
  int OSDCOLOR_UPDATE(uint32_t chip, uint32_t reg, uint32_t value, uint32_t reserved) override;
  int OSDRAM_UPDATE(uint32_t chip, uint32_t line_mask) override;

 protected:
  using CDirectorPci::CDirectorPci;
};

class CDirectorZar8n16 final : public CDirectorOsd {
 public:
  CDirectorZar8n16(const BoardTypeInfo& type, CaptureLibrary& library, DioPort& dio)
      : CDirectorOsd(type, library, dio) {}
};

class CDirectorKev8n16 final : public CDirectorOsd {
 public:
  CDirectorKev8n16(const BoardTypeInfo& type, CaptureLibrary& library, DioPort& dio)
      : CDirectorOsd(type, library, dio) {}
};

}  // namespace dvr::board
