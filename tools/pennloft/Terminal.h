// Reading a password: one line of standard input, or asked on the terminal without echo.
#pragma once

#include <string>

// With fromStdin the first line of standard input (its line end removed); otherwise prompt is
// written to the controlling terminal and the answer read with echo off (with confirm, asked
// twice and compared). False with error when there is no password to be had.
bool ReadPassword(bool fromStdin, bool confirm, std::string& password, std::string& error);
// Overwrites the text before it is freed.
void WipeText(std::string& text);
