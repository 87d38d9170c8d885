// The installed font files, as fontconfig lists them.

#include <fontconfig/fontconfig.h>

#include <set>

#include "platform/fonts.hpp"

namespace quorvane::platform {

std::vector<std::filesystem::path> installed_font_files() {
  std::vector<std::filesystem::path> out;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  // The empty pattern matches every font, and the object set limits each result to its file name.
  // Null when either could not be created, which leaves the list empty.
  FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
  if (fonts != nullptr) {
    // A collection is listed once per face; it is read once.
    std::set<std::string> seen;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
          file == nullptr)
        continue;
      // The string belongs to the pattern, so it is copied here, before the font set is destroyed,
      // and not freed.
      std::string path(reinterpret_cast<const char*>(file));
      // insert() reports false for a repeat; the order fontconfig gave is kept.
      if (seen.insert(path).second) out.emplace_back(std::move(path));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return out;
}

}  // namespace quorvane::platform
