// The DOS console on this terminal: keys one at a time without echo, a test
// for a waiting key that never blocks, and output of code page 437 text as
// the Unicode characters this terminal shows. Works on a terminal (which it
// puts into a key-at-a-time mode and restores at exit) and on a pipe.
#pragma once

#include <string>
#include <string_view>

namespace plat {

constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_EXTENDED = 0;    // a function or cursor key; the rest of its sequence is dropped
constexpr int KEY_END_OF_INPUT = -1;  // the pipe ended: no key will ever come

// Takes the terminal for key-at-a-time input, without echo (done by the
// first key call too). Undone by RestoreConsole, at exit and on SIGINT/SIGTERM;
// given back on Ctrl+Z (SIGTSTP) and taken again when the program continues.
void OpenConsole();
void RestoreConsole();

// One key, waiting for it; no echo. Enter gives 13 (a CR, an LF, or CR LF on a pipe).
int ReadKey();
// True when ReadKey would return at once (a key, or the end of the input).
bool KeyWaiting();
// A key from elsewhere (the graphics window), read before the terminal's.
void PushKey(int key);

// Code page 437 bytes to UTF-8: the line-drawing, block and symbol
// characters above 127 and the glyphs DOS shows for control codes, except
// bell, backspace, tab, line feed and carriage return, which stay controls.
std::string Cp437ToUtf8(std::string_view text);
// Writes code page 437 text to the console (standard output), flushed.
void ConsoleWrite(std::string_view text);
// Clears the text screen (on a terminal; nothing on a pipe).
void ClearTextScreen();

}  // namespace plat
