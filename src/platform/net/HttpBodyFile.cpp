// A reply's body: copied into memory of its own on the transport's thread,
// put into its file by a writer of its own, the files made on the caller's
// lane.

#include "platform/net/HttpBodyFile.h"

#include "platform/audiofiles/PositionedFileIO.h"
#include "platform/net/HttpBodyHead.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

using namespace body_head;

namespace {

// Room is taken in the file ahead of the bytes: the declared length at
// once, else this much first and then twice what it had.
constexpr qint64 firstRoom = 1 << 20;
// The body's memory comes in pieces of this size; the writer hands the
// file at most one piece in one call (larger writes from anonymous memory
// were several times slower here), counts it in the head after each, and
// gives a piece back for the next bytes once the file holds all of it.
constexpr qint64 pieceBytes = 1 << 20;
// Pieces the writer keeps ready, made present, so that the transport's
// thread never meets a page that is not there yet (a fault a page, dear in
// some virtual machines): while the writer keeps up, a reply of any size
// goes through these few.
constexpr int sparePieces = 3;
// How long the writer stays awake for the next piece once it caught up.
constexpr int lingerLooks = 10;
constexpr useconds_t lingerMicroseconds = 200;

std::optional<QByteArray> firstHeaderOf(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// The whole of `size` bytes at `offset`, through the given operations.
bool writeWholeAt(FileOperations &operations, int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = operations.pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

} // namespace

// Of this file alone, but named: the shared state below holds it.
namespace body_memory {

// The memory of one reply's body as it came: pieces by position. The
// transport's thread fills them in order (taking spares, so it never
// waits for the kernel to make memory present); the writer reads the
// pieces below what was handed over, gives back those the file holds whole
// and keeps spares ready. The two never touch one piece at once: a piece
// is given back only once the bytes after it have come. A body that stays
// in memory keeps every piece, and is joined into one block when read.
class BodyMemory {
public:
    explicit BodyMemory(qint64 largest)
        : count_(std::max<qint64>((largest + pieceBytes - 1) / pieceBytes, 1)),
          pieces_(std::make_unique<char *[]>(size_t(count_)))
    {
    }
    ~BodyMemory()
    {
        for (qint64 index = 0; index < count_; ++index)
            unmap(pieces_[index]);
        for (char *spare : spares_)
            unmap(spare);
    }
    BodyMemory(const BodyMemory &) = delete;
    BodyMemory &operator=(const BodyMemory &) = delete;

    qint64 capacity() const { return count_ * pieceBytes; }

    // The transport's thread: `bytes` at `at`, the end of what came so far.
    // False past the room, or when the system has no memory for them.
    bool append(qint64 at, QByteArrayView bytes)
    {
        if (at + bytes.size() > capacity())
            return false;
        while (!bytes.isEmpty()) {
            const qint64 index = at / pieceBytes;
            const qint64 offset = at % pieceBytes;
            char *&piece = pieces_[index];
            if (!piece && !(piece = takeSpare()))
                return false;
            const qint64 count = std::min<qint64>(bytes.size(), pieceBytes - offset);
            std::memcpy(piece + offset, bytes.data(), size_t(count));
            bytes = bytes.sliced(qsizetype(count));
            at += count;
        }
        return true;
    }

    // The writer: where the bytes from `at` lie, and how many of them lie
    // in that one piece. Only below what was handed over.
    const char *at(qint64 position, qint64 &inPiece) const
    {
        inPiece = pieceBytes - position % pieceBytes;
        return pieces_[position / pieceBytes] + position % pieceBytes;
    }

    // The writer: the pieces wholly below `until` (bytes the file holds)
    // become spares, or go back to the system past the spares kept.
    void giveBackBelow(qint64 until)
    {
        for (; givenBack_ < until / pieceBytes; ++givenBack_) {
            char *piece = std::exchange(pieces_[givenBack_], nullptr);
            std::unique_lock lock(sparesMutex_);
            if (piece && qsizetype(spares_.size()) < sparePieces) {
                spares_.push_back(piece);
                continue;
            }
            lock.unlock();
            unmap(piece);
        }
    }

    // The writer: spares made present ahead of the bytes.
    void keepSpares()
    {
        for (;;) {
            {
                std::lock_guard lock(sparesMutex_);
                if (qsizetype(spares_.size()) >= sparePieces)
                    return;
            }
            char *piece = makePiece();
            if (!piece)
                return;
            std::lock_guard lock(sparesMutex_);
            spares_.push_back(piece);
        }
    }

    // The writer, for a body that goes on in memory: the pieces given back
    // are read again from the file that holds them (their body bytes from
    // `bodyAt` on). Answers whether all of them could be.
    bool takeBackFrom(int fd, qint64 bodyAt)
    {
        bool complete = true;
        for (qint64 index = 0; index < givenBack_; ++index) {
            char *piece = makePiece();
            complete = piece && readWholeAt(fd, piece, pieceBytes, bodyAt + index * pieceBytes) && complete;
            pieces_[index] = piece;
        }
        givenBack_ = 0;
        return complete;
    }

    // The first `length` bytes as one block; the pieces go as they are
    // copied. Once the body came, and only once.
    QByteArray joined(qint64 length)
    {
        QByteArray whole(qsizetype(length), Qt::Uninitialized);
        for (qint64 index = 0; index * pieceBytes < length; ++index) {
            const qint64 count = std::min(pieceBytes, length - index * pieceBytes);
            if (pieces_[index])
                std::memcpy(whole.data() + index * pieceBytes, pieces_[index], size_t(count));
            unmap(std::exchange(pieces_[index], nullptr));
        }
        return whole;
    }

private:
    static char *makePiece()
    {
        void *piece = ::mmap(nullptr, size_t(pieceBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (piece == MAP_FAILED)
            return nullptr;
#ifdef MADV_POPULATE_WRITE
        (void)::madvise(piece, size_t(pieceBytes), MADV_POPULATE_WRITE);
#endif
        return static_cast<char *>(piece);
    }
    static void unmap(char *piece)
    {
        if (piece)
            ::munmap(piece, size_t(pieceBytes));
    }
    char *takeSpare()
    {
        {
            std::lock_guard lock(sparesMutex_);
            if (!spares_.empty()) {
                char *piece = spares_.back();
                spares_.pop_back();
                return piece;
            }
        }
        // The writer fell behind (a busy disk): memory of its own, which
        // the kernel makes present as it is written.
        void *piece = ::mmap(nullptr, size_t(pieceBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return piece == MAP_FAILED ? nullptr : static_cast<char *>(piece);
    }

    const qint64 count_;
    std::unique_ptr<char *[]> pieces_;
    qint64 givenBack_ = 0; // the writer's: pieces below this went back
    std::mutex sparesMutex_;
    std::vector<char *> spares_;
};

} // namespace body_memory

using body_memory::BodyMemory;

struct HttpBodyFile::Shared : std::enable_shared_from_this<Shared> {
    // One place's files, as the lane made them.
    struct Files {
        QString bodyPath;
        int body = -1;
        int head = -1;
        char *headPage = nullptr; // the head file, mapped shared
        qint64 allocated = 0;     // bytes of the body file with their blocks
    };

    Options options;
    qint64 prefixBytes = 0;
    std::shared_ptr<OrderedDiskWork::Lane> writer = OrderedDiskWork::Lane::make();

    // --- What the transport's thread hands the writer
    std::mutex progressMutex;
    quint64 generation = 0; // replies begun anew (restart)
    qint64 arrived = 0;     // body bytes in memory, of that reply
    // That reply's memory (each reply begun anew has its own, so that the
    // writer never reads a piece being filled again).
    std::shared_ptr<BodyMemory> memory;
    std::shared_ptr<BodyMemory> filling; // the same, for the transport's thread alone
    std::atomic<bool> flushQueued{false};
    std::atomic<bool> ending{false}; // the last bytes came: no waiting for more

    // --- Where the body is: decided on the lane, told to the writer and
    // to the owner's thread. Never held across a disk call.
    mutable std::mutex placeMutex;
    std::condition_variable placed;
    enum class Place { Pending, File, Memory };
    Place place = Place::Pending;
    QString bodyPath;
    bool lost = false; // no place kept all of it (a file that could not be read back)
    bool settled = false;
    // A body that stayed in memory, joined into one block the first time
    // it is read.
    std::optional<QByteArray> joined;
    const char *view = nullptr; // the settled file, mapped read-only
    qint64 viewBytes = 0;
    Files made; // from the lane to the writer

    // --- The head page and its stores, by the lane and the writer in turn
    std::mutex headMutex;
    char *headPage = nullptr;
    Stored state = Stored::NotSent;
    Facts facts;

    // --- The writer's alone
    Files files;
    bool adopted = false;
    quint64 writerGeneration = 0;
    std::shared_ptr<BodyMemory> writing; // the memory of that reply
    qint64 written = 0;   // body bytes in the file

    ~Shared()
    {
        if (view)
            ::munmap(const_cast<char *>(view), size_t(viewBytes));
        close(files);
        close(made);
    }

    static void close(Files &gone)
    {
        if (gone.headPage)
            ::munmap(gone.headPage, size_t(pageBytes));
        if (gone.body >= 0)
            ::close(gone.body);
        if (gone.head >= 0)
            ::close(gone.head);
        gone = {};
    }

    void storeHead(Stored newState, std::optional<qint64> count = std::nullopt)
    {
        std::lock_guard lock(headMutex);
        state = newState;
        if (!headPage)
            return;
        if (count)
            storeCount(headPage, *count);
        storeState(headPage, state);
    }

    // --- On the lane
    bool makeFilesAt(const QString &path, Files &into, int &error);
    void makeFirstFiles();
    std::optional<Files> makeFilesOnLane(const QString &path);

    // --- On the writer
    Files *awaitFiles();
    int ensureRoom(qint64 bodyBytes);
    void flush(bool linger);
    bool relocate();
    void toMemory();
    void release();
    void settle();
};

// --- The files, on the lane

bool HttpBodyFile::Shared::makeFilesAt(const QString &path, Files &into, int &error)
{
    FileOperations &operations = *options.operations;
    const QByteArray bodyName = QFile::encodeName(path);
    const QByteArray headName = QFile::encodeName(headPath(path));
    into = {};
    into.bodyPath = path;
    const auto undo = [&] {
        error = errno ? errno : EIO;
        if (into.headPage)
            ::munmap(into.headPage, size_t(pageBytes));
        if (into.body >= 0) {
            (void)operations.close(into.body);
            (void)operations.unlink(bodyName);
        }
        if (into.head >= 0) {
            (void)operations.close(into.head);
            (void)operations.unlink(headName);
        }
        into = {};
        return false;
    };
    into.body = operations.createExclusive(bodyName, 0600);
    if (into.body < 0)
        return undo();
    into.head = operations.createExclusive(headName, 0600);
    if (into.head < 0)
        return undo();
    // The head's page has its blocks before it is written through a
    // mapping (a store past a file's blocks would fault), and the body its
    // first room, so that a disk without room shows at once.
    const qint64 firstBlocks = prefixBytes + std::min(options.largest, firstRoom);
    if (operations.allocate(into.head, pageBytes) != 0 || operations.allocate(into.body, firstBlocks) != 0)
        return undo();
    into.allocated = firstBlocks;
    void *page = ::mmap(nullptr, size_t(pageBytes), PROT_READ | PROT_WRITE, MAP_SHARED, into.head, 0);
    if (page == MAP_FAILED)
        return undo();
    into.headPage = static_cast<char *>(page);
    storeIdentity(into.headPage, options.tag);
    return true;
}

void HttpBodyFile::Shared::makeFirstFiles()
{
    Files first;
    int error = 0;
    bool ok = false;
    for (const QString &path : {options.path, options.fallbackPath}) {
        if (path.isEmpty())
            continue;
        if (options.beforeFiles)
            options.beforeFiles(path);
        if ((ok = makeFilesAt(path, first, error)))
            break;
    }
    if (ok) {
        // What is known so far; the writer counts the bytes.
        std::lock_guard lock(headMutex);
        storeFacts(first.headPage, facts);
        storeCount(first.headPage, 0);
        storeState(first.headPage, state == Stored::NotSent || state == Stored::NoHead ? state : Stored::Receiving);
    }
    {
        std::lock_guard lock(placeMutex);
        if (ok) {
            made = first;
            bodyPath = first.bodyPath;
            place = Place::File;
        } else {
            place = Place::Memory;
        }
    }
    placed.notify_all();
}

std::optional<HttpBodyFile::Shared::Files> HttpBodyFile::Shared::makeFilesOnLane(const QString &path)
{
    auto promised = std::make_shared<std::promise<std::optional<Files>>>();
    std::future<std::optional<Files>> answer = promised->get_future();
    options.lane->post([shared = shared_from_this(), path, promised] {
        if (shared->options.beforeFiles)
            shared->options.beforeFiles(path);
        Files next;
        int error = 0;
        promised->set_value(shared->makeFilesAt(path, next, error) ? std::optional(next) : std::nullopt);
    });
    return answer.get();
}

// --- The writer

HttpBodyFile::Shared::Files *HttpBodyFile::Shared::awaitFiles()
{
    {
        std::unique_lock lock(placeMutex);
        placed.wait(lock, [&] { return place != Place::Pending; });
        if (place != Place::File)
            return nullptr;
        if (adopted)
            return &files;
    }
    // The files are the writer's from now on; the head's stores go to the
    // page they made.
    std::lock_guard head(headMutex);
    std::lock_guard lock(placeMutex);
    adopted = true;
    files = std::exchange(made, Files{});
    headPage = files.headPage;
    return &files;
}

int HttpBodyFile::Shared::ensureRoom(qint64 bodyBytes)
{
    if (prefixBytes + bodyBytes <= files.allocated)
        return 0;
    const qint64 room = files.allocated - prefixBytes;
    const qint64 length =
        prefixBytes + std::min(std::max(options.largest, bodyBytes), std::max({bodyBytes, 2 * room, firstRoom}));
    if (options.operations->allocate(files.body, length) == 0) {
        files.allocated = length;
        return 0;
    }
    // Room ahead is a convenience: a disk that has room only for what came
    // still keeps the body.
    const qint64 needed = prefixBytes + bodyBytes;
    if (length > needed && options.operations->allocate(files.body, needed) == 0) {
        files.allocated = needed;
        return 0;
    }
    return errno ? errno : EIO;
}

void HttpBodyFile::Shared::flush(bool linger)
{
    int idle = 0;
    for (;;) {
        Files *here = awaitFiles();
        qint64 arrivedNow = 0;
        {
            std::lock_guard lock(progressMutex);
            if (generation != writerGeneration) {
                flushQueued = false;
                return;
            }
            arrivedNow = arrived;
            writing = memory;
        }
        // In memory: nothing for the writer to do, nor to be woken for.
        if (!here || !writing)
            return;
        if (written >= arrivedNow) {
            if (!ending)
                writing->keepSpares();
            // Bytes come in a stream: the writer looks again a few times
            // before it sleeps, so that the transport's thread seldom has
            // to wake it (a wake-up a piece costs the transfer its pace).
            if (linger && !ending && idle++ < lingerLooks) {
                ::usleep(lingerMicroseconds);
                continue;
            }
            flushQueued = false;
            // A piece that came meanwhile found the writer awake and woke
            // no one.
            {
                std::lock_guard lock(progressMutex);
                if (generation != writerGeneration || arrived <= written)
                    return;
            }
            if (flushQueued.exchange(true))
                return;
            idle = 0;
            continue;
        }
        idle = 0;
        qint64 inPiece = 0;
        const char *bytes = writing->at(written, inPiece);
        const qint64 step = std::min(arrivedNow - written, inPiece);
        int error = ensureRoom(written + step);
        if (error == 0 && !writeWholeAt(*options.operations, here->body, bytes, step, prefixBytes + written))
            error = errno ? errno : EIO;
        if (error != 0) {
            // No room here: another place, else memory; then on.
            relocate();
            continue;
        }
        written += step;
        {
            std::lock_guard lock(headMutex);
            if (headPage)
                storeCount(headPage, written);
        }
        // Bytes in the file need no place in memory too: their piece
        // takes the next bytes (a reply of a gigabyte is never held whole).
        writing->giveBackBelow(written);
    }
}

bool HttpBodyFile::Shared::relocate()
{
    FileOperations &operations = *options.operations;
    const bool atFirst = files.bodyPath != options.fallbackPath;
    if (atFirst && !options.fallbackPath.isEmpty()) {
        if (std::optional<Files> next = makeFilesOnLane(options.fallbackPath)) {
            // What the first file holds, prefix and all, goes over first.
            const qint64 length = prefixBytes + written;
            bool copied = length <= next->allocated || operations.allocate(next->body, length) == 0;
            QByteArray block(qsizetype(std::min(pieceBytes, std::max<qint64>(length, 1))), Qt::Uninitialized);
            for (qint64 at = 0; copied && at < length;) {
                const qint64 count = std::min<qint64>(block.size(), length - at);
                copied = readWholeAt(files.body, block.data(), count, at)
                    && writeWholeAt(operations, next->body, block.constData(), count, at);
                at += count;
            }
            if (copied) {
                next->allocated = std::max(next->allocated, length);
                const Files first = files;
                {
                    std::lock_guard lock(headMutex);
                    headPage = next->headPage;
                    storeFacts(headPage, facts);
                    storeCount(headPage, written);
                    storeState(headPage, state);
                }
                files = *next;
                {
                    std::lock_guard lock(placeMutex);
                    bodyPath = files.bodyPath;
                }
                Files gone = first;
                close(gone);
                (void)operations.unlink(QFile::encodeName(first.bodyPath));
                (void)operations.unlink(QFile::encodeName(headPath(first.bodyPath)));
                return true;
            }
            // The second place filled up too: it goes, and the body to
            // memory.
            Files failed = *next;
            close(failed);
            (void)operations.unlink(QFile::encodeName(next->bodyPath));
            (void)operations.unlink(QFile::encodeName(headPath(next->bodyPath)));
        }
    }
    toMemory();
    return false;
}

void HttpBodyFile::Shared::toMemory()
{
    // What memory gave back is read back from the file, so that memory
    // holds the whole body again.
    const bool complete = !writing || writing->takeBackFrom(files.body, prefixBytes);
    // What is in the file is no longer the body's home: the next run never
    // takes it for one.
    {
        std::lock_guard lock(headMutex);
        state = Stored::Cut;
        if (headPage)
            storeState(headPage, Stored::Cut);
        headPage = nullptr;
    }
    close(files);
    std::lock_guard lock(placeMutex);
    place = Place::Memory;
    lost = !complete;
}

void HttpBodyFile::Shared::settle()
{
    Files *here = awaitFiles();
    if (!here)
        return;
    // The body is the file's alone from now on.
    {
        std::lock_guard lock(progressMutex);
        if (generation == writerGeneration)
            memory.reset();
    }
    writing.reset();
    const qint64 length = prefixBytes + written;
    // What was given room past the body's end goes.
    while (::ftruncate(here->body, off_t(length)) != 0 && errno == EINTR) {
    }
    const char *mapped = nullptr;
    if (written > 0) {
        void *map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, here->body, 0);
        if (map != MAP_FAILED)
            mapped = static_cast<const char *>(map);
    }
    std::lock_guard lock(placeMutex);
    settled = true;
    view = mapped;
    viewBytes = mapped ? length : 0;
}

// --- The sink

HttpBodyFile::HttpBodyFile(Options options) : d_(std::make_shared<Shared>())
{
    d_->options = std::move(options);
    if (!d_->options.lane)
        d_->options.lane = std::shared_ptr<OrderedDiskWork::Lane>(&OrderedDiskWork::sharedLane(),
                                                                  [](OrderedDiskWork::Lane *) {});
    if (!d_->options.operations)
        d_->options.operations = &FileOperations::system();
    d_->bodyPath = d_->options.path;
    d_->prefixBytes = d_->options.prefix ? d_->options.prefix(std::nullopt).size() : 0;
    d_->facts.prefixBytes = d_->prefixBytes;
    d_->memory = d_->filling = std::make_shared<BodyMemory>(std::max<qint64>(d_->options.largest, 1));
}

std::shared_ptr<HttpBodyFile> HttpBodyFile::make(Options options)
{
    std::shared_ptr<HttpBodyFile> file(new HttpBodyFile(std::move(options)));
    // The lane's job holds the shared state, which outlives this object.
    file->d_->options.lane->post([shared = file->d_] { shared->makeFirstFiles(); });
    // The body's first memory made present before its bytes come, off the
    // transport's thread.
    file->d_->writer->post([memory = file->d_->filling] { memory->keepSpares(); });
    return file;
}

HttpBodyFile::~HttpBodyFile() = default;

QString HttpBodyFile::headPath(const QString &bodyPath)
{
    return bodyPath + QStringLiteral(".head");
}

void HttpBodyFile::noteSending()
{
    std::lock_guard lock(d_->headMutex);
    if (d_->state != Stored::NotSent)
        return;
    d_->state = Stored::NoHead;
    // Made in an earlier job of this lane: the writer's once it took them.
    std::lock_guard placing(d_->placeMutex);
    if (char *page = d_->headPage ? d_->headPage : d_->made.headPage)
        storeState(page, Stored::NoHead);
}

bool HttpBodyFile::begin(int status, const HttpHeaders &headers, std::optional<qint64> declaredLength,
                         std::function<void()> resume)
{
    Q_UNUSED(resume); // never needed: every byte is taken as it comes
    // A part of a body (206) is not the body, whatever was asked.
    if (status < 200 || status > 299 || status == 206)
        return false;
    status_ = status;
    headers_ = headers;
    received_ = 0;
    Facts facts;
    facts.declared = declaredLength;
    facts.prefixBytes = d_->prefixBytes;
    facts.status = status;
    facts.contentType = firstHeaderOf(headers, "Content-Type").value_or(QByteArray());
    facts.contentEncoding = contentEncodings(headers);
    const QByteArray prefix = d_->options.prefix ? d_->options.prefix(declaredLength) : QByteArray();
    d_->writer->post([shared = d_, facts, prefix] {
        {
            std::lock_guard lock(shared->headMutex);
            shared->facts = facts;
        }
        Shared::Files *files = shared->awaitFiles();
        if (files) {
            // The prefix the head asked for, then what the head said.
            const qint64 bytes = std::min<qint64>(prefix.size(), shared->prefixBytes);
            if (bytes > 0)
                (void)writeWholeAt(*shared->options.operations, files->body, prefix.constData(), bytes, 0);
            std::lock_guard lock(shared->headMutex);
            if (shared->headPage)
                storeFacts(shared->headPage, facts);
        }
        shared->storeHead(Stored::Receiving, 0);
        // A declared length gets its room at once, ahead of the first byte.
        if (files && facts.declared)
            if (const int error = shared->ensureRoom(*facts.declared); error != 0)
                shared->relocate();
    });
    return true;
}

bool HttpBodyFile::take(QByteArrayView bytes)
{
    // Past the room (a bound larger than the body's largest), or no memory
    // left: the body cannot be whole; nothing is kept past it.
    if (overflowed_ || !d_->filling->append(received_, bytes)) {
        overflowed_ = true;
        return true;
    }
    received_ += bytes.size();
    {
        std::lock_guard lock(d_->progressMutex);
        d_->arrived = received_;
    }
    if (!d_->flushQueued.exchange(true))
        d_->writer->post([shared = d_] { shared->flush(true); });
    return true;
}

void HttpBodyFile::restart()
{
    received_ = 0;
    overflowed_ = false;
    d_->ending = false;
    // Memory of its own: the writer may still read the earlier reply's.
    d_->filling = std::make_shared<BodyMemory>(std::max<qint64>(d_->options.largest, 1));
    quint64 generation = 0;
    {
        std::lock_guard lock(d_->progressMutex);
        generation = ++d_->generation;
        d_->arrived = 0;
        d_->memory = d_->filling;
    }
    d_->writer->post([shared = d_, generation, memory = d_->filling] {
        shared->writerGeneration = generation;
        shared->written = 0;
        shared->writing = memory;
        memory->keepSpares();
        shared->awaitFiles();
        shared->storeHead(Stored::NoHead, 0);
    });
}

void HttpBodyFile::end(bool whole)
{
    d_->ending = true;
    const QByteArray prefix = d_->options.prefix ? d_->options.prefix(received_) : QByteArray();
    d_->writer->post([shared = d_, prefix, whole = whole && !overflowed_] {
        shared->flush(false);
        Shared::Files *files = shared->awaitFiles();
        if (!files)
            return;
        // The prefix says what came before the state says it came whole.
        const qint64 bytes = std::min<qint64>(prefix.size(), shared->prefixBytes);
        if (bytes > 0 && !writeWholeAt(*shared->options.operations, files->body, prefix.constData(), bytes, 0)) {
            shared->storeHead(Stored::Cut);
            return;
        }
        shared->storeHead(whole ? Stored::Whole : Stored::Cut);
    });
}

QString HttpBodyFile::path() const
{
    std::lock_guard lock(d_->placeMutex);
    return d_->bodyPath;
}

bool HttpBodyFile::isInFile() const
{
    std::lock_guard lock(d_->placeMutex);
    return d_->place != Shared::Place::Memory;
}

QByteArrayView HttpBodyFile::body() const
{
    std::lock_guard lock(d_->placeMutex);
    if (d_->place == Shared::Place::Memory) {
        if (d_->lost)
            return {};
        if (!d_->joined) {
            std::shared_ptr<BodyMemory> memory;
            {
                std::lock_guard progress(d_->progressMutex);
                memory = d_->memory;
            }
            d_->joined = memory ? memory->joined(received_) : QByteArray();
        }
        return *d_->joined;
    }
    if (!d_->settled || !d_->view)
        return {};
    return QByteArrayView(d_->view + d_->prefixBytes, qsizetype(d_->viewBytes - d_->prefixBytes));
}

QByteArray HttpBodyFile::bodyBytes() const
{
    return body().toByteArray();
}

qint64 HttpBodyFile::prefixSize() const
{
    return d_->prefixBytes;
}

void HttpBodyFile::whenSettled(QObject *owner, std::function<void()> done, std::function<void()> dropped)
{
    d_->writer->post(
        owner, [shared = d_] { shared->settle(); },
        [done = std::move(done)] {
            if (done)
                done();
        },
        [dropped = std::move(dropped)] {
            if (dropped)
                dropped();
        });
}

} // namespace quillora
