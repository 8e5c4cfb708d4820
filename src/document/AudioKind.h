#pragma once

namespace quillora {

// The two kinds of audio a project folder keeps, each in its own folder:
// generated takes in "Audio Files/Generated", direction audio in
// "Audio Files/Recordings".
enum class AudioKind { Generated, SourceRecording };

} // namespace quillora
