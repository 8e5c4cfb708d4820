#pragma once

#include "model/ProjectLine.h"

#include <QWidget>

namespace quillora {

class SidebarModel;
class InspectorSymbol;
class TextLine;
class VoiceRowButton;

// The VOICE section: one row that names the line's voice in its stripe
// colour (or invites to browse voices) and opens the voice chooser.
class VoiceSectionView : public QWidget {
    Q_OBJECT

public:
    VoiceSectionView(SidebarModel &model, QWidget *parent = nullptr);

    void refresh(const ProjectLine &line, double uiScale);

private:
    SidebarModel &model_;
    VoiceRowButton *row_;
};

} // namespace quillora
