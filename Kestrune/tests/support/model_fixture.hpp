#pragma once
// What the window tests share: a model made anew for each test, driven through fake desktop
// services and watching no mounts.
#include <QObject>

#include <memory>

#include "core/app_model.hpp"
#include "core/fake_platform_services.hpp"
#include "core/mount_watcher.hpp"

class ModelTest : public QObject {
 protected:
  void makeModel();
  // Waits for the helper runs still in flight, which would otherwise finish into the next
  // test's fixture folder, then drops the model.
  void dropModel();

  std::shared_ptr<FakePlatformServices> services_;
  std::unique_ptr<AppModel> model_;
};
