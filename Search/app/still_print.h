#pragma once
// Printing a still picture and asking for a bitmap file's name: the steps
// the main window and the still-image dialog share.
#include <QString>
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "still_image.h"

class QPrinter;
class QWidget;

namespace dvr::search {

enum PrintOutcome : int { kPrintCancelled = 0, kPrintFailed = 1, kPrinted = 2 };

// Prints the picture 4 inches wide with its top a third down the page,
// and the four lines under it, as one document named "Image Print" on a
// printer already chosen.
PrintOutcome PrintStill(QPrinter& printer, const StillPicture& picture, const std::array<std::string, 4>& lines);
// The print dialog (no selection, no page numbers), then PrintStill.
PrintOutcome PrintStillWithDialog(QWidget* owner, const StillPicture& picture, const std::array<std::string, 4>& lines);

// The save-as dialog of bitmap files ("BMP" by default, the overwrite
// question asked). The name chosen, when it is confirmed and ends in ".BMP"
// (in any case); a name with another ending is refused with a message.
std::optional<std::filesystem::path> AskBitmapName(QWidget* owner, const QString& proposed);

}  // namespace dvr::search
