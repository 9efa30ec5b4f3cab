#pragma once

// What the layer tells the user when the system cannot give what the program
// needs (UTF-8). The README lists them with an English translation.

#include <string>

// Each file has its own copy (const at namespace scope), so that no copy is
// one the program would have to export to the shared library that uses them too.
namespace messages {

const std::string kNoThread =
    "시스템 자원이 부족하여 작업을 시작할 수 없습니다. 다른 프로그램을 닫은 뒤 다시 시도하세요.";
const std::string kNoMemory =
    "메모리가 부족하여 작업을 마칠 수 없습니다. 다른 프로그램을 닫은 뒤 다시 시도하세요.";

} // namespace messages
