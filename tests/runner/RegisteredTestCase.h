#pragma once

// The test cases of one folder share one program: linking a program per case
// cost more than compiling the cases. Every case keeps QtTest's QTEST_MAIN,
// QTEST_GUILESS_MAIN or QTEST_APPLESS_MAIN; this header, which the build puts
// before every test case's own lines, turns that macro's main() into an entry
// of the program's table. `<program> tst_Name [QtTest options]` then runs the
// case of tst_Name.cpp, as its own program did, in a process of its own.

#include <QtTest/QtTest>

namespace quillora::testing {

using TestCaseMain = int (*)(int argc, char **argv);

// Answers a value only so that a namespace-scope initialiser can call it.
int registerTestCase(const char *sourceFile, TestCaseMain run);

} // namespace quillora::testing

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                  \
    namespace {                                                                                             \
    [[maybe_unused]] const int quilloraTestCaseEntryOf##TestObject = ::quillora::testing::registerTestCase(                \
        __FILE__, [](int argc, char *argv[]) -> int {                                                       \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                              \
            __VA_ARGS__                                                                                     \
            TestObject tc;                                                                                  \
            QTEST_SET_MAIN_SOURCE_PATH                                                                      \
            return QTest::qExec(&tc, argc, argv);                                                           \
        });                                                                                                 \
    }
