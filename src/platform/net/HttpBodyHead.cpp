// The head file of a reply's body: writing it, and reading what a process
// that ended at any moment left in it.

#include "platform/net/HttpBodyHead.h"

#include "platform/audiofiles/PositionedFileIO.h"
#include "platform/net/HttpBodyFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace body_head {

namespace {

// Marks a file as a head file; readHead refuses any page whose first eight bytes differ.
constexpr char headMagic[8] = {'Q', 'R', 'P', 'L', 'H', 'E', 'A', 'D'};
// 2: the state NotSent (the request had not left); a head of 1 says NoHead
// from the files' making on.
constexpr quint32 headVersion = 2;
// Heads of any version from this one up to headVersion are read; anything outside that range reads
// as no head.
constexpr quint32 oldestVersion = 1;
// Fixed layout of the page: the numbers come first, each at an offset that is a multiple of its
// own size, as std::atomic_ref needs. Then come three text fields, each with a fixed room and with
// its length kept in the numbers above it.
constexpr qsizetype magicAt = 0;
constexpr qsizetype versionAt = 8;
constexpr qsizetype stateAt = 12;
constexpr qsizetype declaredAt = 16;
constexpr qsizetype receivedAt = 24;
constexpr qsizetype prefixAt = 32;
constexpr qsizetype statusAt = 40;
constexpr qsizetype typeLengthAt = 44;
constexpr qsizetype encodingLengthAt = 48;
constexpr qsizetype tagLengthAt = 52;
constexpr qsizetype typeAt = 56;
constexpr qsizetype typeRoom = 512;
constexpr qsizetype encodingAt = typeAt + typeRoom;
constexpr qsizetype encodingRoom = 256;
constexpr qsizetype tagAt = encodingAt + encodingRoom;
constexpr qsizetype tagRoom = 256;
static_assert(tagAt + tagRoom <= pageBytes);

// Far more than any reply, far less than a count could overflow.
constexpr qint64 largestBody = qint64(1) << 48;

// Ends a list of codings cut to its room: a coding that is not identity,
// so that no reader takes a cut list for a body as it was made.
constexpr QByteArrayView moreCodings = ", more";

// Each number goes in with a single release store, so that it is never half written.
template <typename T>
void store(char *page, qsizetype at, T value)
{
    std::atomic_ref<T>(*reinterpret_cast<T *>(page + at)).store(value, std::memory_order_release);
}

// Copies the bytes out rather than casting them, since a page read from a file has no promise of
// alignment.
template <typename T>
T load(const QByteArray &page, qsizetype at)
{
    T value{};
    std::memcpy(&value, page.constData() + at, sizeof value);
    return value;
}

// Text longer than its room is cut to the room. The length is stored last, after the bytes it
// counts.
void storeText(char *page, qsizetype lengthAt, qsizetype at, qsizetype room, QByteArrayView text)
{
    const qsizetype length = std::min(room, text.size());
    if (length > 0)
        std::memcpy(page + at, text.data(), size_t(length));
    store<quint32>(page, lengthAt, quint32(length));
}

// A length read from the file is clamped to the field's room, so a damaged count never reads into
// the next field.
QByteArray loadText(const QByteArray &page, qsizetype lengthAt, qsizetype at, qsizetype room)
{
    const quint32 length = std::min<quint32>(load<quint32>(page, lengthAt), quint32(room));
    return page.mid(at, qsizetype(length));
}

} // namespace

// Keeps every Content-Encoding header in the order the reply sent them: "gzip" then "br" gives
// "gzip, br". A reply without one gives an empty list.
QByteArray contentEncodings(const HttpHeaders &headers)
{
    QByteArrayList codings;
    for (const auto &[name, value] : headers)
        if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
            codings.append(value);
    return codings.join(", ");
}

// Sets the parts that never change for a body: the mark, the version and the caller's tag.
void storeIdentity(char *page, QByteArrayView tag)
{
    std::memcpy(page + magicAt, headMagic, sizeof headMagic);
    store<quint32>(page, versionAt, headVersion);
    storeText(page, tagLengthAt, tagAt, tagRoom, tag);
}

// An undeclared length is stored as -1, which readHead turns back into no value.
void storeFacts(char *page, const Facts &facts)
{
    store<qint64>(page, declaredAt, facts.declared ? *facts.declared : -1);
    store<qint64>(page, prefixAt, facts.prefixBytes);
    store<qint32>(page, statusAt, facts.status);
    storeText(page, typeLengthAt, typeAt, typeRoom, facts.contentType);
    // A list longer than its room keeps its first 250 bytes, followed by the 6 of ", more",
    // filling the 256 exactly.
    if (facts.contentEncoding.size() <= encodingRoom)
        storeText(page, encodingLengthAt, encodingAt, encodingRoom, facts.contentEncoding);
    else
        storeText(page, encodingLengthAt, encodingAt, encodingRoom,
                  facts.contentEncoding.first(encodingRoom - moreCodings.size()) + moreCodings.toByteArray());
}

void storeCount(char *page, qint64 received)
{
    store<qint64>(page, receivedAt, received);
}

void storeState(char *page, Stored state)
{
    store<quint32>(page, stateAt, quint32(state));
}

} // namespace body_head

using namespace body_head;

std::optional<HttpBodyFile::Arrival> HttpBodyFile::readHead(const QByteArray &page)
{
    // The page must be exactly one page long and carry the mark; a short or foreign file is not a
    // head.
    if (page.size() != pageBytes || std::memcmp(page.constData() + magicAt, headMagic, sizeof headMagic) != 0)
        return std::nullopt;
    const quint32 version = load<quint32>(page, versionAt);
    if (version < oldestVersion || version > headVersion)
        return std::nullopt;
    Arrival arrival;
    switch (load<quint32>(page, stateAt)) {
    case quint32(Stored::NoHead):
        arrival.state = Arrival::State::NoHead;
        break;
    case quint32(Stored::Receiving):
        arrival.state = Arrival::State::Receiving;
        break;
    case quint32(Stored::Whole):
        arrival.state = Arrival::State::Whole;
        break;
    case quint32(Stored::Cut):
        arrival.state = Arrival::State::Cut;
        break;
    // A version-1 head never wrote NotSent, so that number in one is damage.
    case quint32(Stored::NotSent):
        if (version < 2)
            return std::nullopt;
        arrival.state = Arrival::State::NotSent;
        break;
    default:
        return std::nullopt;
    }
    // Any negative value other than -1 is rejected just below.
    const qint64 declared = load<qint64>(page, declaredAt);
    if (declared >= 0)
        arrival.declaredLength = declared;
    arrival.received = load<qint64>(page, receivedAt);
    arrival.prefixBytes = load<qint64>(page, prefixAt);
    arrival.status = load<qint32>(page, statusAt);
    // No body is larger than a file can be: the counts are added to the
    // prefix and compared with a file's size.
    if (arrival.received < 0 || arrival.received > largestBody || arrival.prefixBytes < 0
        || arrival.prefixBytes > pageBytes || declared < -1 || declared > largestBody)
        return std::nullopt;
    arrival.contentType = loadText(page, typeLengthAt, typeAt, typeRoom);
    // A length field past its room means damage. A version-1 head with the room full was cut
    // without the marker. Both get the marker, so neither reads as a whole list.
    arrival.contentEncoding = loadText(page, encodingLengthAt, encodingAt, encodingRoom);
    // A list that filled its room was cut there by an earlier writer: it
    // never reads as identity.
    if (load<quint32>(page, encodingLengthAt) > quint32(encodingRoom)
        || (version < 2 && arrival.contentEncoding.size() == encodingRoom))
        arrival.contentEncoding = arrival.contentEncoding.first(encodingRoom - moreCodings.size())
            + moreCodings.toByteArray();
    arrival.tag = loadText(page, tagLengthAt, tagAt, tagRoom);
    return arrival;
}

std::optional<HttpBodyFile::Arrival> HttpBodyFile::arrivalOf(const QString &bodyPath)
{
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a FIFO in the head's place from stalling the
    // open.
    const int headFile = ::open(QFile::encodeName(headPath(bodyPath)).constData(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (headFile < 0)
        return std::nullopt;
    QByteArray page(pageBytes, '\0');
    struct stat headStatus {};
    // The head is read only if it is a regular file of exactly one page and the whole page comes
    // in.
    const bool read = ::fstat(headFile, &headStatus) == 0 && S_ISREG(headStatus.st_mode)
        && headStatus.st_size == pageBytes && readWholeAt(headFile, page.data(), pageBytes, 0);
    ::close(headFile);
    if (!read)
        return std::nullopt;
    std::optional<Arrival> arrival = readHead(page);
    struct stat bodyStatus {};
    // lstat does not follow a link, so a body path that is a link, or is not a regular file, gives
    // no arrival.
    if (!arrival || ::lstat(QFile::encodeName(bodyPath).constData(), &bodyStatus) != 0
        || !S_ISREG(bodyStatus.st_mode))
        return std::nullopt;
    arrival->fileSize = bodyStatus.st_size;
    return arrival;
}

// Only shrinks the file, never extends it. With a prefix of 44, 1000 bytes received and a file of
// 1100 bytes, the file is cut to 1044; a file of 1000 bytes is left as it is.
Outcome<int> HttpBodyFile::cutToArrival(const QString &bodyPath, const Arrival &arrival)
{
    const int file = ::open(QFile::encodeName(bodyPath).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0)
        return failure(errno);
    struct stat status {};
    int error = 0;
    // A file that is not regular fails with EINVAL. The descriptor is closed on every path before
    // the error is reported.
    if (::fstat(file, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if (status.st_size > arrival.prefixBytes + arrival.received
             && ::ftruncate(file, off_t(arrival.prefixBytes + arrival.received)) != 0)
        error = errno;
    ::close(file);
    if (error)
        return failure(error);
    // Success also covers a file already at or below prefix plus received, which is left
    // untouched.
    return {};
}

} // namespace quillora
