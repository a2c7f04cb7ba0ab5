// Fisheye: the centre of the picture bulges out and the view darkens outside a round
// vignette (kept round by the aspect u_tx/u_ty).
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;

void main()
{
    vec2 offset = v_texCoord - 0.5;
    vec2 v = vec2(offset.x / 0.8, offset.y * (9.0 / 16.0) / 0.8);
    float scale = 1.0 - 0.8 * exp2(-10.0 * dot(v, v));
    vec4 c = texture2D(s_texture, vec2(0.5) + offset * scale);

    float r = length(vec2(offset.x * u_tx / u_ty, offset.y));
    // Falls from 1 at radius 0.4 to 0 at 0.5.
    c.rgb *= 1.0 - smoothstep(0.4, 0.5, r);
    gl_FragColor = c;
}
