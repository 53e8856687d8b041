namespace vabix::platform {}
