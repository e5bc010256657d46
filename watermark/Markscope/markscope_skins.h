#pragma once
// The viewer's skin files by language index, each falling back to English.
#include <filesystem>

namespace dvr::markscope {

enum class Skin { Window, Open, Check, Flash, Exit, Progress };

// The file name the language uses (English for a language without its own).
const char* SkinName(int languageIndex, Skin skin);
// The language's file in `folder` when it exists, else the English one
// (returned even when missing, so that its load reports it).
std::filesystem::path ChooseSkin(const std::filesystem::path& folder, int languageIndex, Skin skin);

}  // namespace dvr::markscope
