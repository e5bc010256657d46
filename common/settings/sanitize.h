#pragma once
// Values read from the settings are outside input. Fields that later code uses
// as counts or table indexes are brought into range after every load; each
// change is reported as one line of text.
#include <string>
#include <vector>

#include "settings/setup_records.h"

namespace dvr {

std::vector<std::string> SanitizeCommonInfo(CommonInfo& common);
std::vector<std::string> SanitizeCameraInfo(CameraInfo (&camera)[kCameraCount]);
std::vector<std::string> SanitizeImageboxInfo(ImageboxInfo& imagebox);
std::vector<std::string> SanitizeCommunicationInfo(CommunicationInfo (&communication)[kCommunicationEntries]);
std::vector<std::string> SanitizeMDSetInfo(MDSetInfo& mdset);

// All of the above, in record order.
std::vector<std::string> Sanitize(SetupRecords& records);

}  // namespace dvr
