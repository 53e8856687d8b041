namespace vabix::xbase {}
