/*
 * Implements descriptors as plain values. Each has a form, a four-character type, raw bytes for
 * data, and one ordered member vector used by records (keyed) and lists (key 0). Factories store
 * numbers in host byte order and text as encoded bytes. toInt32(), toNumber() and toText() decode
 * by type, answering none for a form, type or size they do not accept. AppleEvent keeps its
 * parameters in such a record, typed 'aevt'.
 */
#include "platform/appleevents/EventDescriptor.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace quillora {

FourCharCode fourCharCode(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    // Only the first four UTF-8 bytes count: "é" is two bytes in UTF-8, so "aé" already fills
    // three.
    return fourCharCode(std::string_view(utf8.constData(), size_t(utf8.size())));
}

QString fourCharCodeText(FourCharCode code)
{
    QString text = QStringLiteral("'");
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xff);
        // Printable ASCII runs from 0x20 to 0x7e; any other byte becomes \x and two lowercase hex
        // digits, so 0x01 shows as \x01.
        if (byte >= 0x20 && byte < 0x7f)
            text += QChar(byte);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text + u'\'';
}

// The defaulted == compares key and value, so two records are equal only with the same keys in the
// same order.
struct EventDescriptor::Member {
    FourCharCode key = 0; // 0 for the items of a list
    EventDescriptor value;
    bool operator==(const Member &) const = default;
};

// The special members are defaulted here, where Member is complete, because members_ is a vector
// of a type the header only declares.
EventDescriptor::EventDescriptor() = default;
EventDescriptor::EventDescriptor(const EventDescriptor &) = default;
EventDescriptor::EventDescriptor(EventDescriptor &&) noexcept = default;
EventDescriptor &EventDescriptor::operator=(const EventDescriptor &) = default;
EventDescriptor &EventDescriptor::operator=(EventDescriptor &&) noexcept = default;
EventDescriptor::~EventDescriptor() = default;

namespace {
template <typename T>
QByteArray hostOrderBytes(T value)
{
    // Copies the value's bytes as they lie in memory: on a little-endian host int32(1) gives 01 00
    // 00 00.
    QByteArray bytes(qsizetype(sizeof value), Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}
} // namespace

EventDescriptor EventDescriptor::data(FourCharCode type, QByteArray bytes)
{
    EventDescriptor descriptor;
    descriptor.type_ = type;
    descriptor.bytes_ = std::move(bytes);
    return descriptor;
}

EventDescriptor EventDescriptor::record(FourCharCode type)
{
    EventDescriptor descriptor;
    descriptor.form_ = Form::Record;
    descriptor.type_ = type;
    return descriptor;
}

EventDescriptor EventDescriptor::list()
{
    EventDescriptor descriptor;
    descriptor.form_ = Form::List;
    descriptor.type_ = DescriptorType::list;
    return descriptor;
}

EventDescriptor EventDescriptor::int16(qint16 value)
{
    return data(DescriptorType::sInt16, hostOrderBytes(value));
}

EventDescriptor EventDescriptor::int32(qint32 value)
{
    return data(DescriptorType::sInt32, hostOrderBytes(value));
}

EventDescriptor EventDescriptor::utf8Text(const QString &text)
{
    return data(DescriptorType::utf8Text, text.toUtf8());
}

EventDescriptor EventDescriptor::fileURL(const QString &path)
{
    return data(DescriptorType::fileURL, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

EventDescriptor EventDescriptor::processAddress(qint32 processIdentifier)
{
    return data(DescriptorType::processID, hostOrderBytes(processIdentifier));
}

EventDescriptor EventDescriptor::bundleAddress(const QString &bundleIdentifier)
{
    return data(DescriptorType::bundleID, bundleIdentifier.toUtf8());
}

void EventDescriptor::put(FourCharCode key, EventDescriptor value)
{
    // Replacing in place keeps the key's first position: putting 'b', then 'a', then 'b' again
    // leaves the keys in the order 'b', 'a'.
    Q_ASSERT(form_ == Form::Record);
    for (Member &member : members_) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    members_.push_back(Member{key, std::move(value)});
}

const EventDescriptor *EventDescriptor::find(FourCharCode key) const
{
    // Lists and data descriptors answer nothing, rather than matching list items by their key 0.
    if (form_ != Form::Record)
        return nullptr;
    for (const Member &member : members_) {
        if (member.key == key)
            return &member.value;
    }
    return nullptr;
}

QList<FourCharCode> EventDescriptor::keys() const
{
    QList<FourCharCode> keys;
    if (form_ == Form::Record) {
        for (const Member &member : members_)
            keys.append(member.key);
    }
    return keys;
}

void EventDescriptor::append(EventDescriptor item)
{
    Q_ASSERT(form_ == Form::List);
    members_.push_back(Member{0, std::move(item)});
}

qsizetype EventDescriptor::count() const
{
    return qsizetype(members_.size());
}

const EventDescriptor &EventDescriptor::at(qsizetype index) const
{
    // std::vector::at throws std::out_of_range for an index outside 0 to count()-1; a negative
    // index converts to a huge size_t and throws as well.
    return members_.at(size_t(index)).value;
}

std::optional<qint32> EventDescriptor::toInt32() const
{
    if (form_ != Form::Data)
        return std::nullopt;
    // The size must match exactly, so a 'shor' with 4 bytes gives none. A 16-bit value widens with
    // its sign, so FF FF gives -1.
    if (type_ == DescriptorType::sInt16 && bytes_.size() == 2) {
        qint16 value = 0;
        std::memcpy(&value, bytes_.constData(), sizeof value);
        return value;
    }
    if (type_ == DescriptorType::sInt32 && bytes_.size() == 4) {
        qint32 value = 0;
        std::memcpy(&value, bytes_.constData(), sizeof value);
        return value;
    }
    return std::nullopt;
}

namespace {

template <typename T>
std::optional<long double> storedNumber(const QByteArray &bytes)
{
    // A payload of the wrong width gives none, and NaN or infinity is refused, so every answer is
    // finite.
    if (bytes.size() != qsizetype(sizeof(T)))
        return std::nullopt;
    T value{};
    std::memcpy(&value, bytes.constData(), sizeof value);
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    return static_cast<long double>(value);
}

} // namespace

std::optional<long double> EventDescriptor::toNumber() const
{
    if (form_ != Form::Data)
        return std::nullopt;
    switch (type_) {
    case DescriptorType::sInt16:
        return storedNumber<qint16>(bytes_);
    case DescriptorType::sInt32:
        return storedNumber<qint32>(bytes_);
    case DescriptorType::sInt64:
        return storedNumber<qint64>(bytes_);
    case DescriptorType::uInt16:
        return storedNumber<quint16>(bytes_);
    case DescriptorType::uInt32:
        return storedNumber<quint32>(bytes_);
    case DescriptorType::uInt64:
        return storedNumber<quint64>(bytes_);
    case DescriptorType::float32:
        return storedNumber<float>(bytes_);
    case DescriptorType::float64:
        return storedNumber<double>(bytes_);
    case DescriptorType::boolean:
        // 'bool' is read as its one unsigned byte. 'true' and 'fals' carry no data and answer 1
        // and 0 without reading any.
        return storedNumber<quint8>(bytes_);
    case DescriptorType::trueValue:
        return 1;
    case DescriptorType::falseValue:
        return 0;
    default:
        break;
    }
    const std::optional<QString> text = toText();
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    bool ok = false;
    // Order matters. " 42 " trims to a signed 42. 18446744073709551615 overflows qlonglong and is
    // read as unsigned. "2.5" fails both and is read as a double.
    if (const qlonglong whole = trimmed.toLongLong(&ok); ok)
        return static_cast<long double>(whole);
    if (const qulonglong positive = trimmed.toULongLong(&ok); ok)
        return static_cast<long double>(positive);
    if (const double real = trimmed.toDouble(&ok); ok && std::isfinite(real))
        return static_cast<long double>(real);
    return std::nullopt;
}

std::optional<QString> EventDescriptor::toText() const
{
    if (form_ != Form::Data)
        return std::nullopt;
    if (type_ == DescriptorType::utf8Text)
        return QString::fromUtf8(bytes_);
    // 'TEXT' is decoded as Latin-1, one character per byte, so E9 gives é.
    if (type_ == DescriptorType::text)
        return QString::fromLatin1(bytes_);
    if (type_ == DescriptorType::unicodeText) {
        // UTF-16 units are copied raw in host order; an odd trailing byte is dropped, so 5 bytes
        // give 2 characters.
        QString text(bytes_.size() / 2, Qt::Uninitialized);
        std::memcpy(text.data(), bytes_.constData(), size_t(text.size()) * 2);
        return text;
    }
    return std::nullopt;
}

bool EventDescriptor::operator==(const EventDescriptor &other) const
{
    // Members compare recursively, so nested records and lists must match element by element, in
    // order.
    return form_ == other.form_ && type_ == other.type_ && bytes_ == other.bytes_
        && members_ == other.members_;
}

// Parameters start as the empty 'aevt' record from the member initialiser, so putParameter() can
// call put() from the first parameter on.
AppleEvent::AppleEvent(FourCharCode eventClass, FourCharCode eventID, EventDescriptor target, qint16 returnID,
                       qint32 transactionID)
    : eventClass_(eventClass), eventID_(eventID), target_(std::move(target)), returnID_(returnID),
      transactionID_(transactionID)
{
}

void AppleEvent::putParameter(FourCharCode keyword, EventDescriptor value)
{
    parameters_.put(keyword, std::move(value));
}

} // namespace quillora
