#pragma once

#include "model/TagCategory.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace quillora {

// A tag that a line's editor shows as a pill, as the editor reports it to its
// owner.
struct TagInstance {
    QUuid lineId;
    QString tagText;
    QString normalizedKey;
    TagCategory category = TagCategory::Vocal;

    // "<LINE UUID>:<key>", the line id upper case.
    QString id() const;

    friend bool operator==(const TagInstance &, const TagInstance &) = default;
};

size_t qHash(const TagInstance &tag, size_t seed = 0) noexcept;

} // namespace quillora
