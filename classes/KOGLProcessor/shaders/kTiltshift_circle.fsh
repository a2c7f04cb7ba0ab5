// Round tilt-shift: inside the circle of radius u_radi about u_cen the picture is weighted by
// u_blendAlpha against the mask, rising linearly to the picture alone over u_radiGra. Distances
// are measured with x scaled by the aspect u_tx/u_ty so the circle stays round.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_tx;
uniform float u_ty;
uniform vec2 u_cen;
uniform float u_radi;
uniform float u_radiGra;
uniform float u_blendAlpha;

void main()
{
    float aspect = u_tx / u_ty;
    float d = distance(vec2(v_texCoord.x * aspect, v_texCoord.y), vec2(u_cen.x * aspect, u_cen.y));
    // A zero gradient width makes a hard edge rather than a division by zero.
    float ramp = clamp((d - u_radi) / max(u_radiGra, 1.0e-6), 0.0, 1.0);
    float f = mix(u_blendAlpha, 1.0, ramp);
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    gl_FragColor = mix(m, c, f);
}
