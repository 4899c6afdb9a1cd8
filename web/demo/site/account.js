// The demo application's account panel and lesson player, below the pages:
// logging in and out through the site's own "/login" and "/logout", tag
// buttons over window.OrvelUserTags, and a player that reports its events
// to the desktop client and follows the client's "hostAudioEvent".
(function () {
  'use strict';
  var lesson = {
    url: location.origin + '/__fixtures/media/lesson.wav',
    title: 'درس اول: متغیرها',
    artist: 'مبانی برنامه‌نویسی',
    album: null,
    artwork: location.origin + '/lesson-artwork.svg'
  };
  var hostEvents = window.__hostAudioEvents = [];

  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    (children || []).forEach(function (c) {
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    });
    return node;
  }

  function host() {
    return window.hostBridge && typeof window.hostBridge.callHandler === 'function' ? window.hostBridge : null;
  }

  function mediaEvent(command, payload) {
    var bridge = host();
    if (!bridge) return;
    var call = payload === undefined ? bridge.callHandler('onMediaEvent', command)
                                     : bridge.callHandler('onMediaEvent', command, payload);
    call.catch(function () {});
  }

  var status = el('p', { id: 'account-status', class: 'muted' }, ['وارد نشده‌اید']);
  var tagsLine = el('p', { id: 'account-tags', class: 'muted' }, ['']);

  function showTags() {
    if (!window.OrvelUserTags) return Promise.resolve();
    return window.OrvelUserTags.getTags().then(function (tags) {
      tagsLine.textContent = 'برچسب‌ها: ' + (tags.length ? tags.join('، ') : '—');
    });
  }

  var username = el('input', { id: 'username', name: 'username', value: 'sara', autocomplete: 'off' });
  var login = el('button', { id: 'login', type: 'submit' }, ['ورود']);
  var logout = el('button', { id: 'logout', type: 'button' }, ['خروج']);
  var form = el('form', { id: 'login-form' }, [el('label', { for: 'username' }, ['نام کاربری']), username, login, logout]);
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    fetch('/login', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                      body: JSON.stringify({ username: username.value }) })
      .then(function (response) { return response.json().then(function (body) { return [response.ok, body]; }); })
      .then(function (result) {
        status.textContent = result[0] ? 'وارد شدید: ' + result[1].username : 'نام کاربری ناشناخته است';
        return showTags();
      })
      .catch(function () { status.textContent = 'ورود انجام نشد'; });
  });
  logout.addEventListener('click', function () {
    fetch('/logout', { method: 'POST' })
      .then(function () { status.textContent = 'خارج شدید'; return showTags(); })
      .catch(function () {});
  });

  var tagButtons = el('div', { class: 'tag-buttons' }, ['role_teacher', 'subscription_gold', 'city_tehran'].map(function (tag) {
    var button = el('button', { type: 'button', 'data-tag': tag }, ['+ ' + tag]);
    button.addEventListener('click', function () {
      if (!window.OrvelUserTags) return;
      window.OrvelUserTags.getTags().then(function (tags) {
        return tags.indexOf(tag) === -1 ? window.OrvelUserTags.addTag(tag) : window.OrvelUserTags.removeTag(tag);
      }).then(showTags);
    });
    return button;
  }));

  var video = el('video', { id: 'lesson-player', controls: '', preload: 'metadata', src: lesson.url });
  var playerStatus = el('p', { id: 'player-status', class: 'muted' }, ['']);
  var play = el('button', { id: 'player-play', type: 'button' }, ['پخش']);
  var pause = el('button', { id: 'player-pause', type: 'button' }, ['توقف']);
  play.addEventListener('click', function () { video.play().catch(function () {}); });
  pause.addEventListener('click', function () { video.pause(); });
  video.addEventListener('play', function () { mediaEvent('play'); });
  video.addEventListener('pause', function () { mediaEvent('pause'); });
  video.addEventListener('seeked', function () { mediaEvent('seek', String(video.currentTime)); });
  video.addEventListener('ended', function () { mediaEvent('stop'); });
  window.addEventListener('hostAudioEvent', function (event) {
    var detail = event.detail || {};
    hostEvents.push({ type: detail.type, data: detail.data });
    playerStatus.textContent = 'فرمان برنامه: ' + detail.type;
    if (detail.type === 'play' && video.paused) video.play().catch(function () {});
    if (detail.type === 'pause' && !video.paused) video.pause();
    if (detail.type === 'stop') { video.pause(); video.currentTime = 0; }
  });
  mediaEvent('init', JSON.stringify(lesson));

  var panel = el('section', { id: 'account', class: 'panel' }, [
    el('h2', {}, ['حساب کاربری']), form, status, tagButtons, tagsLine,
    el('h2', {}, [lesson.title]), video, el('div', { class: 'player-buttons' }, [play, pause]), playerStatus
  ]);
  document.body.insertBefore(panel, document.querySelector('script'));
  // The client defines its page API after the page has loaded.
  window.addEventListener('load', function () { setTimeout(showTags, 300); });
})();
