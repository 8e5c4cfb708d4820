#pragma once

#include <QByteArray>

namespace quillora::test {

// Sends everything the process writes to standard output and standard error
// (through any library, at the file-descriptor level) into a buffer for the
// lifetime of the object, so a test can check what would have been printed.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // What was written so far to each stream.
    QByteArray standardOutput() const;
    QByteArray standardError() const;

private:
    struct Stream {
        int fd = -1;
        int saved = -1;
        int file = -1;
    };
    static void redirect(Stream &stream, int fd);
    static void restore(Stream &stream);
    static QByteArray contents(const Stream &stream);

    Stream out_;
    Stream err_;
};

} // namespace quillora::test
