// Message digests in lower-case hexadecimal, and the stable identifiers that
// name workspaces, components, tasks, diagnostics and file contents.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::string sha256Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha512Hex(std::string_view bytes);
std::string md5Hex(std::string_view bytes);

// Two lower-case hex digits per byte.
std::string hexEncode(std::string_view bytes);

// SHA-256 of the parts joined by single zero bytes (none before the first or
// after the last), as 64 lower-case hex digits.
std::string stableID(std::initializer_list<std::string_view> parts);
std::string stableID(const std::vector<std::string>& parts);

}  // namespace base
