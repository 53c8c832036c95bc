#pragma once

#include <QIcon>

// The pictures of the watch list's image list, drawn here rather than loaded from files:
// picture 1 marks a product whose availability was reported, picture 2 one whose purchase
// run completed.
namespace StateIcons {
QIcon reported();
QIcon purchased();
} // namespace StateIcons
