#pragma once

#include "document/ProjectController.h"
#include "model/TagCategory.h"

#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace quillora::screens {

// The project every picture of the tour shows: a few tabs, lines with tags
// (known and unknown, side by side, written with inner spaces), a line with
// two takes whose waveform is extracted from real audio, a line directed by
// a recording, and an empty line. It lives in a temporary project folder.
class SampleProject {
public:
    SampleProject();
    ~SampleProject();

    ProjectController &controller() { return *controller_; }

    QUuid taggedLine;      // known and unknown tags
    QUuid pillLine;        // adjacent pills, inner spaces, every category
    QUuid takeLine;        // two takes, the second active
    QUuid directedLine;    // a direction recording
    QUuid emptyLine;

    // The category the sample's editors draw a tag in.
    static std::optional<TagCategory> categoryForTag(const QString &tagText);

private:
    QTemporaryDir folder_;
    std::unique_ptr<ProjectController> controller_;
};

} // namespace quillora::screens
