/*
 * Makes an AppModel on fresh fake services and drops it once no helper run is in flight.
 */
#include "support/model_fixture.hpp"

#include <QTest>

#include "core/cli.hpp"

void ModelTest::makeModel() {
  services_ = std::make_shared<FakePlatformServices>();
  model_ = std::make_unique<AppModel>();
  model_->setMountWatcher(nullptr);
  model_->setServices(services_);
}

void ModelTest::dropModel() {
  // On a timeout the macro fails the test and leaves this function, so the model stays.
  QTRY_COMPARE_WITH_TIMEOUT(CLI::runsInFlight(), 0, 20000);
  model_.reset();
}
