function () {
  return scrollContainer().scrollTop;
}
