#pragma once

#include <QByteArray>
#include <QColor>

// Draws a simple head-and-shoulders picture and returns it as PNG bytes.
// Used to give a seeded demo user a real head picture.
QByteArray demoAvatarPng(const QColor &background, int size = 128);

// The picture of a group room: three heads on a round tile, as PNG bytes.
QByteArray demoGroupPng(int size = 128);

// A wireframe sketch of an application screen (shapes only, no text), as
// PNG bytes: the picture of the demo conversation history.
QByteArray demoSketchPng(int width, int height);
