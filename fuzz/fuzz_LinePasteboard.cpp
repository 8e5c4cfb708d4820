// Lines on the clipboard, which any program may have put there: a payload
// that reads gives pasted copies with new ids and bare file names, and
// written again it reads back as the same number of lines, which written
// once more give the same payload. (The writer replaces what JSON text
// cannot hold, such as a lone surrogate, so the lines read back may differ
// from the first ones; what is written is a fixed point.)

#include "FuzzSupport.h"

#include "model/SafeFileName.h"
#include "model/ScriptLinePasteboard.h"

#include <QMimeData>

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QMimeData pasteboard;
    pasteboard.setData(ScriptLinePasteboard::linesType(), bytesOf(data, size));
    const auto payload = ScriptLinePasteboard::read(pasteboard);
    const bool pastable = ScriptLinePasteboard::canPaste(std::nullopt, pasteboard);
    require(pastable == (payload && !payload->lines.isEmpty()), "canPaste agrees with read");
    if (!payload)
        return 0;
    for (const ProjectLine &line : payload->lines) {
        const ProjectLine copy = ScriptLinePasteboard::makePastedCopy(line);
        require(copy.lineId() != line.lineId() && copy.takes().size() == line.takes().size(), "a pasted copy");
        for (const Take &take : copy.takes())
            require(safeFileName(take.filename) == take.filename, "a pasted take's file name is bare");
    }
    QMimeData again;
    if (ScriptLinePasteboard::write(payload->lines, payload->projectId, again)) {
        const auto reread = ScriptLinePasteboard::read(again);
        require(reread && reread->lines.size() == payload->lines.size(), "written lines read back");
        QMimeData third;
        require(ScriptLinePasteboard::write(reread->lines, reread->projectId, third)
                    && third.data(ScriptLinePasteboard::linesType()) == again.data(ScriptLinePasteboard::linesType()),
                "written lines read back and written again are the same payload");
    }
    return 0;
}
