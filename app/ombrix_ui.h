#pragma once

class QQmlEngine;

// Makes the screens' QML module "Ombrix" (and the foundation library's
// "VlmKit") importable in `engine`; registers the types once per process.
void ombrixUiInitialise(QQmlEngine& engine);
