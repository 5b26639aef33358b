#pragma once
// The attached cameras under Computer in the folder trees: one item per
// camera (its port the key, its model the name), refreshed when a camera
// comes or goes. Its folder lists nothing (opening a camera claims it); the
// tree's "Bilder importieren" on it copies its pictures.
//
// Memory cards need nothing of this: they are mounted volumes.
#include <memory>

// Registers the provider and starts watching; main thread. Once only. The cameras are detected
// (and the camera drivers' list loaded) only once the trees or the import first ask for them.
void StartCameraProvider();
// Unregisters it; returns once the watch has ended.
void StopCameraProvider();
// Detects the cameras again now and tells the trees when that changed (tests).
void RefreshCameraProvider();
// How many first detections the providers started (tests).
int CameraDetectionsStarted();
