// Precompiled headers of the system's widget libraries (sanitizer builds only).
#pragma once
#include "cmake/PrecompiledStd.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
