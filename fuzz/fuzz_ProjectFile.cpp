// The project file (also every recovery snapshot): whatever reads must be
// written, read back, and written again to the same bytes, with every
// stored media name already bare.

#include "FuzzSupport.h"

#include "model/ProjectJson.h"
#include "model/SafeFileName.h"

using namespace quillora;
using namespace quillora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto project = decodeProject(bytesOf(data, size));
    if (!project)
        return 0;
    for (const ProjectLine &line : project->lines) {
        for (const Take &take : line.takes())
            require(safeFileName(take.filename) == take.filename, "a take's file name is bare");
        for (const SourceRecording &recording : line.sourceRecordings())
            require(safeFileName(recording.filename) == recording.filename, "a recording's file name is bare");
    }
    const auto written = encodeProject(*project);
    require(written.has_value(), "a project that reads can be written");
    const auto again = decodeProject(*written);
    require(again.has_value(), "a written project reads back");
    const auto rewritten = encodeProject(*again);
    require(rewritten.has_value() && *rewritten == *written, "a project reads back as it was written");
    return 0;
}
