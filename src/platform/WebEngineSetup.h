#pragma once

// Qt WebEngine's settings that must be in place before the application object exists: its
// sandbox cannot run for the root user, and without a display it has no GPU to use.
void prepareWebEngine();
