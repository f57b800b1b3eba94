#pragma once

// One mosquitto for all tests of a suite:
//
//   class MyBroker : public test_support::SharedBroker<MyBroker> {
//   protected:
//       static MosquittoBroker::Options brokerOptions() { … }   // optional
//       static void brokerStarted() { … }                       // optional
//   };
//
// A broker that does not start fails every test of the suite with its error.

#include "mosquitto_broker.h"

#include <QString>
#include <gtest/gtest.h>

namespace test_support {

template <typename Derived, typename Base = ::testing::Test>
class SharedBroker : public Base {
protected:
    static MosquittoBroker::Options brokerOptions() { return {}; }
    static void brokerStarted() {}

    static void SetUpTestSuite() { startSharedBroker(Derived::brokerOptions()); }
    // For a fixture derived further that needs other options than its base:
    // its own SetUpTestSuite calls this.
    static void startSharedBroker(const MosquittoBroker::Options& options) {
        _startError.clear();
        _broker = new MosquittoBroker(options);
        if (!_broker->start()) {
            _startError = _broker->error();
            return;
        }
        Derived::brokerStarted();
    }
    static void TearDownTestSuite() {
        delete _broker;
        _broker = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(_startError.isEmpty()) << _startError.toStdString(); }

    static inline MosquittoBroker* _broker = nullptr;
    static inline QString _startError;
};

}  // namespace test_support
