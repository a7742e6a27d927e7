// The cached credentials of the store: one random token per user, kept in a file of the data
// folder that only the user can read ("name TAB token" lines), whose hash the store keeps.
#pragma once

#include <string>

inline constexpr char kCredentialsFileName[] = "credentials";

// The user's token, or "" when the file, or the user's line, is missing. A file that is a link,
// belongs to someone else or can be read by others is not trusted (error says so).
std::string ReadCachedToken(const std::string& folder, const std::string& user,
                            std::string* error = nullptr);
// Puts or replaces the user's line (an empty token removes it); the file is written whole under
// a lock and renamed into place, mode 0600. False with error on failure.
bool WriteCachedToken(const std::string& folder, const std::string& user, const std::string& token,
                      std::string& error);
