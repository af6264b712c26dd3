// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "node/node_substitute.h"
#include "platform/posix/poll_source.h"
#include "platform/posix/service_notifier.h"

namespace korvane {

/// The lone server's standing for the service manager: its link, whether
/// korvane.cfg registered an application with the node, and its station.
/// Taken whenever the process is about to wait, which follows every change.
class NodeServiceReport : public PollSource {
 public:
  NodeServiceReport(NodeSubstitute& node, ServiceNotifier& notifier) : node_(node), notifier_(notifier) {}

  /// Nothing is said before the link is up: that is when the server is ready.
  void BeforeWait() override;

 private:
  NodeSubstitute& node_;
  ServiceNotifier& notifier_;
};

}  // namespace korvane
