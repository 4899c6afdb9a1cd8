// The demo web application: a few pages rendered into #root with
// client-side navigation. Every address keeps the query the desktop client
// added, as the service's own application does.
(function () {
  'use strict';
  var courses = [
    { id: 12, title: 'مبانی برنامه‌نویسی', lessons: 24 },
    { id: 31, title: 'طراحی رابط کاربری', lessons: 18 },
    { id: 47, title: 'آشنایی با داده‌ها', lessons: 12 }
  ];

  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    (children || []).forEach(function (c) {
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    });
    return node;
  }

  function link(path, text) {
    var a = el('a', { href: path + location.search }, [text]);
    if (location.pathname === path) a.className = 'active';
    a.addEventListener('click', function (event) {
      event.preventDefault();
      history.pushState({}, '', path + location.search);
      render();
    });
    return a;
  }

  function page() {
    var path = location.pathname;
    var match = path.match(/^\/courses\/(\d+)$/);
    if (match) {
      var course = courses.filter(function (c) { return String(c.id) === match[1]; })[0];
      if (!course) return [el('h1', {}, ['دوره پیدا نشد'])];
      return [el('h1', { id: 'course-title' }, [course.title]),
              el('p', { class: 'muted' }, [course.lessons + ' درس'])];
    }
    if (path === '/courses') {
      return [el('h1', {}, ['دوره‌ها']), el('div', { class: 'cards' }, courses.map(function (c) {
        return el('div', { class: 'card' }, [link('/courses/' + c.id, c.title),
                                             el('p', { class: 'muted' }, [c.lessons + ' درس'])]);
      }))];
    }
    if (path === '/about') {
      return [el('h1', {}, ['درباره اورل']),
              el('p', {}, ['اورل یک سرویس آموزش ویدیویی است.'])];
    }
    return [el('h1', { id: 'welcome' }, ['به اورل خوش آمدید']),
            el('p', {}, ['آموزش ویدیویی، هر جا و هر زمان.']),
            link('/courses', 'مشاهده دوره‌ها')];
  }

  function render() {
    var root = document.getElementById('root');
    var params = new URLSearchParams(location.search);
    root.replaceChildren(
      el('header', {}, [el('span', { class: 'brand' }, ['اورل']),
                        el('nav', {}, [link('/', 'خانه'), link('/courses', 'دوره‌ها'),
                                       link('/about', 'درباره')])]),
      el('main', {}, page()),
      el('footer', {}, ['دستگاه: ' + (params.get('device_name') || 'مرورگر')]));
  }

  window.addEventListener('popstate', render);
  render();
})();
