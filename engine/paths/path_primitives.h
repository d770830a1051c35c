// Path primitives over engine-form (Windows) paths: backslash separators, "C:" drives and
// "\\server\share" network roots. Pure string functions except ExpandPath and CurrentDir,
// which ask the file system. No state; safe from any thread (the current directory is the
// process's own, so CurrentDir races with anyone who changes it).
#pragma once

#include <string>

namespace engine {

// The text after the last backslash or colon; all of p when it has neither.
std::u16string FileNamePart(const std::u16string& p);
// The text up to and including the last backslash or colon; empty when p has neither.
std::u16string DirPart(const std::u16string& p);
// The text from the last dot on (dot included) when that dot follows the last backslash and
// colon; else empty.
std::u16string ExtPart(const std::u16string& p);
// "X:" when character 2 is a colon; for "\\server\share\..." the text before the backslash
// that follows the share name (all of p when none follows); else empty.
std::u16string DrivePart(const std::u16string& p);

// The full path of p: relative names against the current directory, a leading single
// backslash against the current drive's root, "." and ".." resolved, a trailing backslash
// kept.
std::u16string ExpandPath(const std::u16string& p);
// The process's current directory.
std::u16string CurrentDir();

// t with a backslash appended unless it already ends with one (an empty t gives "\").
std::u16string AddPathSeparator(const std::u16string& t);
// t without its last character when that is a backslash.
std::u16string DropPathSeparator(const std::u16string& t);
// AddPathSeparator(a) when a is not empty, else AddPathSeparator(b).
std::u16string DirOrFallback(const std::u16string& a, const std::u16string& b);

}  // namespace engine
