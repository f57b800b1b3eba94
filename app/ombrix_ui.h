#pragma once

class QQmlEngine;

// Makes the screens' QML module "Ombrix" (and the foundation library's
// "VlmKit") importable in `engine`; registers the types once per process
// and loads the icon font.
void ombrixUiInitialise(QQmlEngine& engine);

// The same without the icon font, so that the screens can start loading
// while the font is read: call ombrixUiInitialise before the first screen is
// built.
void ombrixUiRegisterTypes(QQmlEngine& engine);
