#pragma once

#include <QString>
#include <QUuid>

namespace quillora {

// A request to let the user choose the category of a tag that could not be
// classified. Each request has a new id, so that asking again about the same
// tag shows the dialog again.
struct TagCategoryDialogRequest {
    QUuid id;
    QString tagText; // the tag as shown in the dialog

    friend bool operator==(const TagCategoryDialogRequest &, const TagCategoryDialogRequest &) = default;
};

} // namespace quillora
