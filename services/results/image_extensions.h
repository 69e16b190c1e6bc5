// File-name extensions of the photograph kinds the system accepts.
#pragma once

#include <string>
#include <vector>

namespace daravowrapper {

enum class ImageKind : int { Jpeg = 0, Tiff = 1, All = 2 };

// The extensions of a kind, with the leading dot, lower case: JPEG ".jpg",
// ".jpeg", ".jfif", ".pjpeg", ".pjp"; TIFF ".tif", ".tiff"; All both lists.
// An unknown kind gives an empty list (which a directory listing takes as
// "every file").
std::vector<std::string> imageExtensions(ImageKind kind);

}  // namespace daravowrapper
