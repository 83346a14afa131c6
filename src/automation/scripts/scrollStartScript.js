function () {
  var container = scrollContainer();
  var root = document.documentElement, body = document.body;
  window.__tvSc = container;
  window.__tvSaved = [root.style.scrollBehavior, body ? body.style.scrollBehavior : '', container.style.scrollBehavior];
  root.style.scrollBehavior = 'auto';
  if (body) body.style.scrollBehavior = 'auto';
  container.style.scrollBehavior = 'auto';
  return [container.scrollTop, Math.max(0, container.scrollHeight - container.clientHeight)];
}
