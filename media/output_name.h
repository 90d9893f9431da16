// Names derived from the user's choices, without any window: the default output path
// beside a source, and the part of a folder path that fits a fixed-size field.
#pragma once

#include <cstddef>
#include <string>

// The source path without its last 4 bytes, then "NewFile.avi". Bytes of the code page
// 936 path are counted, wherever its extension begins ("clip.rm" -> "cliNewFile.avi");
// a double-byte character the cut goes through goes whole ("片子。.rm" -> "片子NewFile.avi").
std::string DefaultOutputPath(const std::string& sourcePath);

// `folder` when it fits `capacity` bytes with its terminator; otherwise the nearest
// enclosing folder that fits (cut at a '/', which is never part of a GBK character), or
// an empty string when not even "/" fits.
std::string FolderThatFits(const std::string& folder, std::size_t capacity);
