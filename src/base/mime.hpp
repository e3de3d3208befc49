// The one table of media types by file extension, for everything the shell serves: the pages
// from memory and asset files (backgrounds, media) from the data folder.
#pragma once

#include <string_view>

namespace base::mime {

// The media type for a path by its extension (the text after the last "." of its last
// component, compared without regard to ASCII case); "application/octet-stream" for a path
// without an extension or with one the table does not know.
std::string_view content_type(std::string_view path);

}  // namespace base::mime
