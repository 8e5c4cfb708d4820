// Lines on the clipboard, which any program may have put there: a payload
// that reads gives pasted copies with new ids and bare file names, and
// written again it reads back.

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
        require(reread && reread->lines == payload->lines, "written lines read back");
    }
    return 0;
}
