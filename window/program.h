#pragma once

#include <functional>

class Form1;

// Runs Vantorel as a desktop program: names it for the desktop shell, shows
// the window and returns once the user has closed it. A benchmark may look at
// the window before it is first shown.
int runProgram(int argc, char* argv[], const std::function<void(Form1&)>& beforeShow = {});
