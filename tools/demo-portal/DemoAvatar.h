#pragma once

#include <QByteArray>
#include <QColor>

// Draws a simple head-and-shoulders picture and returns it as PNG bytes.
// Used to give a seeded demo user a real head picture.
QByteArray demoAvatarPng(const QColor &background, int size = 128);
