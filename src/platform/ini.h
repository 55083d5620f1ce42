// Initialisation files: "[Section]" lines followed by "key=value" lines.
// Section and key names match without regard to case; blanks around names
// and values are not part of them. Writing keeps every other line as it was.
#pragma once

#include <cstddef>
#include <string>

// Copies the value of section/key, or defaultValue when the file, the section
// or the key is missing, into out (room for size - 1 characters and the NUL;
// a longer text is cut). An empty value reads as the empty text. Returns the
// number of characters copied.
std::size_t iniReadString(const std::string& path, const char* section, const char* key,
                          const char* defaultValue, char* out, std::size_t size);

// Sets section/key to value: replaces the key's line, or adds the key at the
// end of its section, or the section at the end of the file; creates the file
// when it does not exist (not its folder). Lines end at CR LF, LF or a lone
// CR. 0, or -1 when the file cannot be written or the value holds a line
// break (the file is then left as it was).
int iniWriteString(const std::string& path, const char* section, const char* key,
                   const char* value);
