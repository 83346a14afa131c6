function () {
  var root = rootScroller();
  var pageHeight = root.scrollHeight;
  function isVisible(el) {
    var style = getComputedStyle(el);
    return style.display !== 'none' && style.visibility !== 'hidden' && el.getClientRects().length > 0;
  }
  function pageTop(el) { return el.getBoundingClientRect().top + window.scrollY; }

  var headerOffset = 12;
  var bars = document.querySelectorAll('header,nav');
  for (var b = 0; b < bars.length; b++) {
    var position = getComputedStyle(bars[b]).position;
    if (position === 'fixed' || position === 'sticky') { headerOffset = bars[b].offsetHeight + 12; break; }
  }

  var headings = [];
  var all = document.querySelectorAll('h1,h2,h3');
  for (var h = 0; h < all.length; h++) {
    var heading = all[h];
    var title = clean(heading.innerText);
    if (!isVisible(heading)) continue;
    if (heading.closest('nav,footer,[role=dialog],details,[data-slot=accordion-item]')) continue;
    if (title.length < 2) continue;
    if (heading.tagName === 'H3' && /\?$/.test(title)) continue;
    headings.push({ el: heading, title: title });
  }

  var sections = [];
  for (var i = 0; i < headings.length; i++) {
    var el = headings[i].el;
    var start = pageTop(el);
    var next = i + 1 < headings.length ? pageTop(headings[i + 1].el) : pageHeight;
    var box = el.closest('section,article');
    if (!box || box.offsetHeight > 0.7 * pageHeight) {
      box = el;
      while (box.parentElement && box.parentElement !== document.body
             && box.parentElement.offsetHeight < (next - start) + 260) {
        box = box.parentElement;
      }
    }
    var from = Math.min(start, pageTop(box));
    sections.push({
      title: headings[i].title.slice(0, 100),
      top: sections.length === 0 && from < window.innerHeight ? 0 : Math.max(0, from - headerOffset),
      height: Math.max(box.offsetHeight, next - start),
      anchor: box.id || el.id || '',
      text: clean(box.innerText).slice(0, 1600)
    });
  }

  // Stable by top; each kept section is at least 140 px below the one kept before it.
  var order = sections.map(function (s, index) { return { s: s, index: index }; });
  order.sort(function (a, b) { return a.s.top - b.s.top || a.index - b.index; });
  var kept = [];
  for (var k = 0; k < order.length && kept.length < 16; k++) {
    if (kept.length && order[k].s.top - kept[kept.length - 1].top < 140) continue;
    kept.push(order[k].s);
  }

  var SKIPPED_FILES = /\.(dmg|zip|pdf|png|jpg|jpeg|mp4|xml|txt)$/i;
  function keyOf(path) {
    var key = path.replace(/\/$/, '');
    return key === '' ? '/' : key;
  }
  var ownKey = keyOf(location.pathname);
  var seen = new Set(), links = [];
  var anchors = document.querySelectorAll('a[href]');
  for (var a = 0; a < anchors.length && links.length < 60; a++) {
    var url;
    try { url = new URL(anchors[a].getAttribute('href'), location.href); } catch (e) { continue; }
    if (url.origin !== location.origin || SKIPPED_FILES.test(url.pathname)) continue;
    url.hash = '';
    var key = keyOf(url.pathname);
    if (key === ownKey || seen.has(key)) continue;
    seen.add(key);
    var inner = anchors[a].innerText;
    var label = typeof inner === 'string' && inner !== '' ? inner : (anchors[a].getAttribute('aria-label') || '');
    links.push({ label: clean(label).slice(0, 60), href: url.href });
  }

  var meta = document.querySelector('meta[name=description], meta[property="og:description"]');
  return JSON.stringify({
    url: location.href,
    title: document.title,
    description: meta ? (meta.getAttribute('content') || '') : '',
    pageHeight: pageHeight,
    sections: kept,
    links: links
  });
}
