#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>
#include <vector>

namespace quillora {

// Inter-application events as values: the descriptors they are made of and
// the events themselves. Nothing here talks to another program; that is the
// transport's job (AppleEventTransport.h).

// Four ASCII characters read as one big-endian 32-bit value: "Sd2a" is
// 0x53643261.
using FourCharCode = quint32;

// The code of the first four bytes of `utf8`, most significant first; a
// shorter text gives a smaller value ("ab" is 0x6162, "" is 0).
constexpr FourCharCode fourCharCode(std::string_view utf8)
{
    FourCharCode code = 0;
    for (size_t i = 0; i < utf8.size() && i < 4; ++i)
        code = (code << 8) | static_cast<unsigned char>(utf8[i]);
    return code;
}

// The same for the first four bytes of the text's UTF-8 form.
FourCharCode fourCharCode(QStringView text);

// The four bytes as text for messages and test output ("'Sd2a'"); a byte
// that is not printable ASCII is written as \xNN.
QString fourCharCodeText(FourCharCode code);

// The descriptor types in use.
namespace DescriptorType {
inline constexpr FourCharCode null = fourCharCode("null");
inline constexpr FourCharCode sInt16 = fourCharCode("shor");   // 2 bytes, host byte order
inline constexpr FourCharCode sInt32 = fourCharCode("long");   // 4 bytes, host byte order
inline constexpr FourCharCode sInt64 = fourCharCode("comp");   // the other numbers: host byte order
inline constexpr FourCharCode uInt16 = fourCharCode("ushr");
inline constexpr FourCharCode uInt32 = fourCharCode("magn");
inline constexpr FourCharCode uInt64 = fourCharCode("ucom");
inline constexpr FourCharCode float32 = fourCharCode("sing");
inline constexpr FourCharCode float64 = fourCharCode("doub");
inline constexpr FourCharCode boolean = fourCharCode("bool");  // 1 byte
inline constexpr FourCharCode trueValue = fourCharCode("true"); // no data
inline constexpr FourCharCode falseValue = fourCharCode("fals"); // no data
inline constexpr FourCharCode utf8Text = fourCharCode("utf8"); // UTF-8, no terminator
inline constexpr FourCharCode text = fourCharCode("TEXT");     // 8-bit text (here: Latin-1)
inline constexpr FourCharCode unicodeText = fourCharCode("utxt"); // UTF-16, host byte order
inline constexpr FourCharCode record = fourCharCode("reco");
inline constexpr FourCharCode list = fourCharCode("list");
inline constexpr FourCharCode appleEvent = fourCharCode("aevt");
inline constexpr FourCharCode processID = fourCharCode("kpid");  // address: 4-byte process id
inline constexpr FourCharCode bundleID = fourCharCode("bund");   // address: bundle identifier, UTF-8
inline constexpr FourCharCode fileURL = fourCharCode("furl");    // a file URL, encoded
inline constexpr FourCharCode alias = fourCharCode("alis");      // a file reference of the system
inline constexpr FourCharCode fileReference = fourCharCode("fsrf"); // another one
} // namespace DescriptorType

// One descriptor: typed bytes, or a record of keyed descriptors, or a list
// of descriptors. Records and lists keep the order their members were put
// in; putting a key that a record already holds replaces that member in
// place, as the system's records do.
class EventDescriptor {
public:
    enum class Form { Data, Record, List };

    // A null descriptor ('null', no bytes).
    EventDescriptor();
    EventDescriptor(const EventDescriptor &);
    EventDescriptor(EventDescriptor &&) noexcept;
    EventDescriptor &operator=(const EventDescriptor &);
    EventDescriptor &operator=(EventDescriptor &&) noexcept;
    ~EventDescriptor();

    static EventDescriptor data(FourCharCode type, QByteArray bytes);
    static EventDescriptor record(FourCharCode type = DescriptorType::record);
    static EventDescriptor list();

    // Numbers in the host's byte order, the width of their type.
    static EventDescriptor int16(qint16 value);
    static EventDescriptor int32(qint32 value);
    static EventDescriptor utf8Text(const QString &text);
    // 'furl': the file URL of an absolute path, percent-encoded.
    static EventDescriptor fileURL(const QString &path);
    // Addresses of a target program: by process id ('kpid', 4 bytes) or by
    // bundle identifier ('bund', its UTF-8 bytes, no terminator).
    static EventDescriptor processAddress(qint32 processIdentifier);
    static EventDescriptor bundleAddress(const QString &bundleIdentifier);

    Form form() const { return form_; }
    FourCharCode type() const { return type_; }
    // The data of a data descriptor (empty for records and lists).
    const QByteArray &bytes() const { return bytes_; }

    // Records: sets the member of that key.
    void put(FourCharCode key, EventDescriptor value);
    // The member of that key, or null.
    const EventDescriptor *find(FourCharCode key) const;
    // The keys in order.
    QList<FourCharCode> keys() const;
    // Lists: adds an item at the end.
    void append(EventDescriptor item);
    // The members of a record or the items of a list, in order.
    qsizetype count() const;
    const EventDescriptor &at(qsizetype index) const;

    // A 'shor' or 'long' read as a signed 32-bit number; none for any other
    // type or a wrong size.
    std::optional<qint32> toInt32() const;
    // The number a descriptor holds as the system's coercion to a number
    // reads it: any integer or floating-point type, a boolean, or text that
    // spells a decimal number; none for anything else or a wrong size. Wide
    // enough for every 64-bit integer.
    std::optional<long double> toNumber() const;
    // 'utf8', 'utxt' or 'TEXT' read as text; none for any other type.
    std::optional<QString> toText() const;

    bool operator==(const EventDescriptor &other) const;

private:
    struct Member;
    Form form_ = Form::Data;
    FourCharCode type_ = DescriptorType::null;
    QByteArray bytes_;
    std::vector<Member> members_;
};

// An event to send: its class and id, the address of its target, its return
// and transaction ids, and its parameters (a record, in the order set).
class AppleEvent {
public:
    // Let the system choose a return id; belong to no transaction.
    static constexpr qint16 autoGenerateReturnID = -1;
    static constexpr qint32 anyTransactionID = 0;

    AppleEvent(FourCharCode eventClass, FourCharCode eventID, EventDescriptor target,
               qint16 returnID = autoGenerateReturnID, qint32 transactionID = anyTransactionID);

    FourCharCode eventClass() const { return eventClass_; }
    FourCharCode eventID() const { return eventID_; }
    const EventDescriptor &target() const { return target_; }
    qint16 returnID() const { return returnID_; }
    qint32 transactionID() const { return transactionID_; }

    // Sets the parameter of that keyword (an existing one is replaced in place).
    void putParameter(FourCharCode keyword, EventDescriptor value);
    const EventDescriptor *parameter(FourCharCode keyword) const { return parameters_.find(keyword); }
    // The parameters as one record, in the order set.
    const EventDescriptor &parameters() const { return parameters_; }

    bool operator==(const AppleEvent &) const = default;

private:
    FourCharCode eventClass_;
    FourCharCode eventID_;
    EventDescriptor target_;
    qint16 returnID_;
    qint32 transactionID_;
    EventDescriptor parameters_ = EventDescriptor::record(DescriptorType::appleEvent);
};

} // namespace quillora
