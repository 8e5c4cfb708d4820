#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillora::test {

// One run of a tool that we did not write (jq, python3, xmllint), used as an
// independent check of what our code produces.
struct ToolRun {
    QString problem;       // empty when the tool ran and exited normally
    int exitCode = -1;
    QByteArray output;     // standard output
    QByteArray errors;     // standard error
    bool succeeded() const { return problem.isEmpty() && exitCode == 0; }
    QString describe() const; // for failure messages
};

// Runs `program` with `arguments`, feeding `input` on standard input.
ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {});

// The system's Python 3 (where Debian's python3-* packages are found).
QString systemPython();

} // namespace quillora::test
