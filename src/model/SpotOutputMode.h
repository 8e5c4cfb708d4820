#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace quillora {

// How a spot or an export of several lines comes out: their audio joined
// into one clip, or one clip per line, back to back. A single line is always
// one clip. Stored by its raw value under the preference
// "multiLineSpotOutputMode".
enum class SpotOutputMode { Continuous, Individual };

inline constexpr std::array<SpotOutputMode, 2> allSpotOutputModes{SpotOutputMode::Continuous,
                                                                  SpotOutputMode::Individual};

// "continuous", "individual".
QString rawValue(SpotOutputMode mode);

// The stored text read as a mode: exactly "individual" is Individual; any
// other text (other capitalisations and the empty text included) is
// Continuous.
SpotOutputMode spotOutputModeFromStoredText(QStringView text);

// The mode the user chose, read from the preferences each time.
SpotOutputMode currentSpotOutputMode();

} // namespace quillora
