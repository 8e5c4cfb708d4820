#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace quillora {

// UUIDs as stored text: 8-4-4-4-12 hexadecimal digits, written upper case.
QString uuidText(const QUuid &uuid);

// Reads exactly 36 characters of hexadecimal digits (either case) in the
// groups 8-4-4-4-12; no braces, no surrounding space, nothing else.
std::optional<QUuid> parseUuidText(QStringView text);

} // namespace quillora
